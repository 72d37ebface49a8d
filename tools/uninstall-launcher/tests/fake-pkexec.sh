#!/bin/sh
# Stand-in for pkexec: refuses (126) when asked to, else runs the program as the privileged run.
if [ -n "$FAKE_PKEXEC_REFUSE" ]; then
    echo "Error executing command as another user: Request dismissed" >&2
    exit 126
fi
PKEXEC_UID=$(id -u)
export PKEXEC_UID
exec "$@"
