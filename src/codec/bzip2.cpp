#include "codec/bzip2.hpp"
