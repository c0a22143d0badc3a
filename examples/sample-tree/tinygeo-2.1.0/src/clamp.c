/* Plain C: nothing here needs a repair. */
int tinygeo_clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
