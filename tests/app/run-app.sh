#!/bin/sh
# Started by WebKitWebDriver: runs the program and records how it ended.
"$KMIND_APP_BINARY" "$@"
code=$?
[ -n "$KMIND_EXIT_FILE" ] && echo "$code" > "$KMIND_EXIT_FILE"
exit "$code"
