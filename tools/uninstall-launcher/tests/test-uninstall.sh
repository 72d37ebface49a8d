#!/bin/sh
# Stand-in for the uninstall script: a long report, the arguments, the status asked for.
echo "Removing the installed programs and libraries of the product"
echo "arguments: $*"
exit "${UNINSTALL_TEST_STATUS:-0}"
