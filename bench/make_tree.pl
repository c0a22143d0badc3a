#!/usr/bin/perl
# Writes a source tree shaped like a large Qt checkout into the directory
# given: about 20 000 files and 220 MB, mostly ordinary C++ with a few
# percent of files holding template parameter lists and rare rel_ops
# qualifiers and for_each loops. Nothing in it stops the tool: no default
# template argument holds a '<'. The same tree every time.
use strict;
use warnings;

my $root = shift or die "usage: make_tree.pl DIR [FILES]\n";
my $files = shift // 20000;
srand(20240601);

my @words = qw(value count index item list data size name node parent child
  widget layout painter object event timer buffer stream device string
  result offset length flags state mode option handler cache entry key
  first last next prev begin end width height color font style rect point);
my @types = qw(int uint qint64 bool double QString QByteArray QVariant QRect
  QPoint QSize QObject* QWidget* QList<int> char* void* QStringList);
sub word { $words[int rand @words] }
sub type { $types[int rand @types] }
sub ident { my $w = word(); $w .= '_' . word() if rand() < 0.3; $w }
sub Name { my $n = ucfirst(word()) . ucfirst(word()); $n }

# A pool of ordinary lines; files are drawn from it.
my @pool;
for (1 .. 6000) {
    my $r = rand();
    my $line;
    if ($r < 0.12) {
        $line = "    " . type() . " " . ident() . " = " . ident() . "(" . ident() . ", " . int(rand 1000) . ");";
    } elsif ($r < 0.22) {
        $line = "    if (" . ident() . "->" . ident() . "() != " . ident() . ") {";
    } elsif ($r < 0.30) {
        $line = "    }";
    } elsif ($r < 0.40) {
        $line = "    // " . join(' ', map { word() } 1 .. 3 + int rand 8) . ".";
    } elsif ($r < 0.48) {
        $line = "        return " . Name() . "::" . ident() . "(" . ident() . ");";
    } elsif ($r < 0.55) {
        $line = "    for (int i = 0; i < " . ident() . ".size(); ++i)";
    } elsif ($r < 0.62) {
        $line = "        " . ident() . "[i] = " . ident() . " + " . int(rand 64) . ";";
    } elsif ($r < 0.68) {
        $line = "#include <Qt" . Name() . "/q" . word() . ".h>";
    } elsif ($r < 0.74) {
        $line = "";
    } elsif ($r < 0.80) {
        $line = type() . " " . Name() . "::" . ident() . "(const " . type() . " &" . ident() . ") const";
    } elsif ($r < 0.86) {
        $line = "    Q_ASSERT(" . ident() . " >= 0 && " . ident() . " < " . ident() . ".count());";
    } elsif ($r < 0.92) {
        $line = "    static const char " . ident() . "[] = \"" . join(' ', map { word() } 1 .. 4) . "\";";
    } else {
        $line = "    " . ident() . "->set" . Name() . "(" . ident() . ", " . ident() . ".value(), " . int(rand 16) . ");";
    }
    push @pool, $line;
}

sub ordinary_lines {
    my ($bytes) = @_;
    my @lines;
    my $have = 0;
    while ($have < $bytes) {
        my $chunk = int rand(@pool - 40);
        for my $line (@pool[$chunk .. $chunk + 20]) {
            push @lines, $line;
            $have += length($line) + 1;
        }
    }
    return @lines;
}

my @template_lists = (
    "template <typename T>",
    "template <typename Key, typename T>",
    "template <typename T, typename Allocator = DefaultAllocator>",
    "template <class T, int Prealloc = 256>",
    "template<typename T, bool Shared = true>",
    "template <>",
    "template <typename A1, typename A2, typename A3>",
);
my @rare = (
    "    if (std::rel_ops::operator!=(" . "a, b))",
    "using namespace std::rel_ops;",
    "    for_each(QString entry, entries)\n        total += entry.size();",
    "    std::for_each(list.begin(), list.end(), deleter);",
    "    for_each (int id, ids) {\n        remove(id);\n    }",
);

my @modules = qw(corelib gui network sql xml svg opengl script webkit
  phonon activeqt qt3support designer linguist assistant tools plugins
  3rdparty examples demos);
my @kinds = qw(kernel tools io codecs thread plugin global animation
  painting image text widgets styles dialogs itemviews graphicsview util
  access embedded models);
my @exts = (('cpp') x 46, ('h') x 40, 'hxx', 'cxx', 'c', 'c', 'inl', 'cc', 'moc', 'H', 'hpp');
my @other = ('pro', 'pri', 'txt', 'qrc', 'ui', 'qdoc');

my ($made, $total, $largest) = (0, 0, 0);
my $dir_index = 0;
while ($made < $files) {
    my $dir = sprintf("%s/qt/src/%s/%s%d", $root, $modules[$dir_index % @modules],
        $kinds[int rand @kinds], int($dir_index / @modules));
    ++$dir_index;
    system('mkdir', '-p', $dir) == 0 or die "mkdir $dir\n";
    my $in_dir = 10 + int rand 30;
    for my $n (1 .. $in_dir) {
        last if $made >= $files;
        ++$made;
        my $size = int(exp(8.65 + 1.05 * (rand() + rand() + rand() - 1.5) * 2));
        $size = 150 if $size < 150;
        # A few generated tables and amalgamated sources run to megabytes.
        $size = 1_000_000 + int rand 3_000_000 if rand() < 0.0004;
        my $source = rand() < 0.95;
        my $ext = $source ? $exts[int rand @exts] : $other[int rand @other];
        my @lines = ("/****************************************************************",
            "** " . Name() . " " . word() . " " . word() . " of the " . $modules[0] . " module.",
            "****************************************************************/", "",
            ordinary_lines($size));
        if ($source && rand() < 0.04) {
            for (1 .. 1 + int rand 6) {
                my $at = int rand @lines;
                splice @lines, $at, 0, $template_lists[int rand @template_lists],
                    "class " . Name() . " {";
            }
        }
        if ($source && rand() < 0.004) {
            my $at = int rand @lines;
            splice @lines, $at, 0, $rare[int rand @rare];
        }
        my $eol = rand() < 0.1 ? "\r\n" : "\n";
        my $text = join($eol, @lines) . $eol;
        $text =~ s/^    /\t/mg if rand() < 0.2;
        my $path = sprintf("%s/%s%d.%s", $dir, lc Name(), $n, $ext);
        open(my $out, '>:raw', $path) or die "$path: $!\n";
        print $out $text;
        close $out;
        $total += length $text;
        $largest = length $text if length $text > $largest;
    }
}
printf "%d files, %.1f MB, largest %.2f MB\n", $made, $total / 1e6, $largest / 1e6;
