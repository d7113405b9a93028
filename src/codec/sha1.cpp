#include "codec/sha1.hpp"
