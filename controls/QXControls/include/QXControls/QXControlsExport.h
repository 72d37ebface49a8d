#pragma once

#define QXCONTROLS_EXPORT __attribute__((visibility("default")))
