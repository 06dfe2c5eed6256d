/*
 * Holds the destructor's definition, which adds no cleanup of its own.
 */
#include "http/pendinganswer.h"

PendingAnswer::~PendingAnswer() = default;
