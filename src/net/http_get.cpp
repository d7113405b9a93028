#include "net/http_get.hpp"
