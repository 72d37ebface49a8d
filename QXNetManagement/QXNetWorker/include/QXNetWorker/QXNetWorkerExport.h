/*
 * Keeps marked classes and functions visible outside the shared library.
 */
#pragma once

/* Overrides -fvisibility=hidden; GCC and Clang syntax. */
#define QXNETWORKER_EXPORT __attribute__((visibility("default")))
