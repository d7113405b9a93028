#include "request_handler.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "http_request.hpp"
#include "reply_writer.hpp"

namespace gdo::devserver {
namespace {

constexpr const char* LOGIN_PATH = "/api/login";
constexpr const char* LOGIN_TARGET = "/api/login?format=json";

bool isLogin(const HttpRequest& request) {
    return request.method == "POST" && request.path == LOGIN_PATH;
}

}  // namespace

RequestHandler::RequestHandler(const std::filesystem::path& root,
                               std::unique_ptr<LoginRecorder> recorder)
    : root_(root), files_(root), accounts_(root), recorder_(std::move(recorder)) {}

Reply RequestHandler::answer(const HttpRequest& request) {
    if (isLogin(request)) {
        return request.target == LOGIN_TARGET ? accounts_.answer(request.body) : Reply::empty(404);
    }
    if (request.method == "GET") return files_.get(request.path);
    if (request.method == "POST") return Reply::empty(404);
    return Reply::empty(405);
}

void RequestHandler::serve(TlsConnection& connection) {
    std::optional<HttpRequest> request;
    try {
        request = readRequest(connection);
    } catch (const RequestRefused& refused) {
        return sendReply(connection, Reply::empty(refused.status), Fault{});
    }
    if (!request) return;
    if (recorder_ && isLogin(*request)) {
        try {
            recorder_->append(request->raw);
        } catch (const std::exception& error) {
            std::cerr << "gdo-devserver: " << error.what() << std::endl;
        }
    }

    std::optional<Fault> fault;
    try {
        fault = faultFor(root_, request->path);
    } catch (const FaultFileError& error) {
        const Reply complaint =
            Reply::withText(500, "text/plain; charset=utf-8", std::string(error.what()) + "\n");
        return sendReply(connection, complaint, Fault{});
    }
    if (!fault) return sendReply(connection, answer(*request), Fault{});

    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault->closeWithoutStatus) return connection.closeCleanly();
    if (fault->malformedStatus) {
        connection.writeAll(*fault->malformedStatus + "\r\n\r\n");
        return connection.closeCleanly();
    }
    sendReply(connection, shapedByFault(answer(*request), *fault), *fault);
}

}  // namespace gdo::devserver
