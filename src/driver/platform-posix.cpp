#include "driver/platform.h"

const bool kSlashQuestionIsHelp = false;
