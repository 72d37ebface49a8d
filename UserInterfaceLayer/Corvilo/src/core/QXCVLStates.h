// The application's states, the operation types of its status broadcasts and the answers to a
// request to quit: values the core shares with the windows, the plug-in host and other programs.
#pragma once

#include <cstdint>

namespace cvl {

// Application states; the numbers are read by the menus, the dialogs and other programs.
enum QXCVLState : int {
    CVL_CONNECTED = 1,
    CVL_DISCONNECTED = 2,
    CVL_CONFIGURING = 3,
    CVL_CONNECTING = 4,
    CVL_DISCONNECTING = 5,
    CVL_GROUND_INIT = 6,
    CVL_CONNECT_INIT = 8,
};

// Operation types of the status broadcasts.
enum QXCVLOperation : std::uint32_t {
    CVL_OP_DEVICE_GONE = 0,
    CVL_OP_CONFIGURE = 1,
    CVL_OP_NETWORK_INFO = 3,
    CVL_OP_NETWORK_INFO_FAILED = 4,
    CVL_OP_CONNECTED = 5,
    CVL_OP_DISCONNECTED = 6,
    CVL_OP_QUIT = 7,
    CVL_OP_DEVICE_INIT = 8,
};

// The answer to a request to quit.
enum class TerminateReply { Now, Cancel, Later };

}  // namespace cvl
