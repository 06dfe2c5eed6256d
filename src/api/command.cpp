#include "api/command.h"

Command::~Command() = default;
