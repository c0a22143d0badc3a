#include "driver/platform.h"

const bool kSlashQuestionIsHelp = false;
const bool kWindowsPaths = false;
