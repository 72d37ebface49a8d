/*
 * Marks the classes that users of the shared library link against.
 */
#pragma once

#define QXCVLMANAGER_EXPORT __attribute__((visibility("default")))
