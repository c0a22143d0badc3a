#include "driver/platform.h"

const bool kSlashQuestionIsHelp = true;
const bool kWindowsPaths = true;
