#!/usr/bin/env bash
# check-platform-layer.sh: fails when a file under src/ outside src/platform/ includes a header of
# the operating system (POSIX or Windows); those calls belong behind the platform layer.
set -euo pipefail
cd "$(dirname "$0")/.."
system_headers='unistd|fcntl|poll|pthread|dlfcn|signal|spawn|sched|dirent|termios|netdb|syslog|sys/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|windows|winsock2|ws2tcpip|io|process|direct|shlobj|shellapi'
if found=$(grep -rnE "^\s*#\s*include\s*<($system_headers)\.h>" src --include='*.cpp' --include='*.hpp' |
           grep -v '^src/platform/'); then
  echo "check-platform-layer: system headers outside src/platform/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "check-platform-layer: every system header is in src/platform/"
