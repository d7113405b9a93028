#include "codec/bsdiff.hpp"
