/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "http/endpoint.h"

Endpoint::~Endpoint() = default;
