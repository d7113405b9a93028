#pragma once

#include <filesystem>
#include <memory>

#include "account_server.hpp"
#include "http_request.hpp"
#include "login_recorder.hpp"
#include "static_files.hpp"
#include "tls_connection.hpp"

namespace gdo::devserver {

// Answers the one request of a connection: a static file or the login endpoint, with the fault
// that faults.json sets for its path.
class RequestHandler {
public:
    RequestHandler(const std::filesystem::path& root, std::unique_ptr<LoginRecorder> recorder);

    void serve(TlsConnection& connection);

private:
    Reply answer(const HttpRequest& request);

    std::filesystem::path root_;
    StaticFiles files_;
    AccountServer accounts_;
    std::unique_ptr<LoginRecorder> recorder_;
};

}  // namespace gdo::devserver
