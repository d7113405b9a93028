#include "net/login_connection.hpp"
