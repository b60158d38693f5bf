#pragma once

/// Marks what the library exports: the classes, functions and data that its installed headers
/// declare for applications and plug-ins. Everything else is built hidden.
#define QUARVEL_CXX_API __attribute__((visibility("default")))
