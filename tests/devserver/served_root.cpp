#include "devserver/served_root.hpp"

namespace gdo::test {

Exchange ServedRoot::postLogin(std::string_view formBody) const {
    return send(postRequest("/api/login?format=json", formBody));
}

}  // namespace gdo::test
