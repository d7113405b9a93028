// The login exchange with the account server.
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/wipe.hpp"
#include "config/settings.hpp"
#include "launcher/form_encoding.hpp"
#include "launcher/json_reply.hpp"
#include "launcher/launcher.hpp"
#include "launcher/login_reply.hpp"
#include "launcher/wiped_texts.hpp"
#include "net/http_get.hpp"
#include "net/login_connection.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messages.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo {

using channel::Message;

void GDOLauncher::enterSubmitCredentials(const std::string& username, const std::string& password) {
    sendOutput(protocol::Status{localizer::GUI_Authing});
    submitLoginRequest(formEncode({{"username", username}, {"password", password}}));
    request("LoginResponse");
}

void GDOLauncher::submitLoginRequest(std::string body) {
    connection.reset();
    connection = std::make_unique<net::LoginConnection>(
        endpoints.website.host, endpoints.website.port, endpoints.trust, endpoints.loginTimeout);
    connection->post(settings::LoginPostLocation, body);
    wipe(body);
}

void GDOLauncher::enterLoginResponse() {
    const std::optional<long> status = connection->readStatusLine();
    if (!status || *status == 503) {
        sendOutput(
            protocol::ErrorNotice{.text = localizer::codedError(localizer::ErrorCode::ERR006)});
        credentials.reset();
        request("GetCredentials");
        return;
    }
    if (*status != 200) {
        sendOutput(protocol::ErrorNotice{.text = localizer::non200Error(*status)});
        credentials.reset();
        request("GetCredentials");
        return;
    }

    Message reply = Message::value_t::discarded;
    // The reply's texts may hold the play cookie: every copy but the field's is wiped.
    const WipedTexts wipedReply{reply};
    try {
        Bytes body = connection->readBody();
        std::string text(asText(body));
        wipe(body);
        if (std::optional<Message> parsed = readJsonReply(text)) reply = std::move(*parsed);
        wipe(text);
    } catch (const net::NetError&) {
        // a body that cannot be read is as unreadable as one that is no JSON
    }
    if (reply.is_discarded()) {
        sendOutput(
            protocol::ErrorNotice{.text = localizer::codedError(localizer::ErrorCode::ERR001)});
        request("Off");
        return;
    }

    const LoginReply answer(reply);
    const std::optional<std::string> success = answer.success();
    connection.reset();

    if (success == "true") {
        cookie = answer.text("cookie", "NoCookieGiven");
        gameserver = answer.text("gameserver", "NoServerGiven");
        request("LaunchGame");
    } else if (success == "false") {
        sendOutput(
            protocol::ErrorNotice{.text = answer.text("banner", localizer::ERR_InvalidLogin)});
        credentials.reset();
        sendOutput(protocol::ClearPassword{});
        request("GetCredentials");
    } else if (success == "partial") {
        authToken = answer.optionalText("responseToken");
        authBanner = answer.text("banner", "");
        request("GetTFACode");
    } else if (success == "delayed") {
        const std::int64_t eta = answer.wholeSeconds("eta", 5);
        sendOutput(protocol::Status{localizer::queueText(eta)});
        queueToken = answer.optionalText("queueToken");
        request("Delayed", {eta});
    }
    // Any other value selects no branch: the run ends here.
}

void GDOLauncher::enterGetTFACode() {
    if (!authToken) {
        sendOutput(
            protocol::ErrorNotice{.text = localizer::codedError(localizer::ErrorCode::ERR005)});
        request("Off");
        return;
    }
    sendOutput(protocol::Status{""});
    sendOutput(protocol::TwoStepRequest{authBanner.value_or("")});
    const Message code = input.take();
    if (code.is_null()) {
        appToken.reset();
        credentials.reset();
        request("GetCredentials");
        return;
    }
    appToken = code.is_string() ? code.get<std::string>() : code.dump();
    request("SubmitTFACode");
}

void GDOLauncher::enterSubmitTFACode() {
    sendOutput(protocol::Status{localizer::GUI_Authing});
    submitLoginRequest(
        formEncode({{"appToken", appToken.value()}, {"authToken", authToken.value()}}));
    request("LoginResponse");
}

void GDOLauncher::enterDelayed(std::int64_t timeDelay) {
    if (!queueToken) {
        sendOutput(
            protocol::ErrorNotice{.text = localizer::codedError(localizer::ErrorCode::ERR007)});
        request("Off");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::max<std::int64_t>(timeDelay, 1)));
    request("CheckQueue");
}

void GDOLauncher::enterCheckQueue() {
    submitLoginRequest(formEncode({{"queueToken", queueToken.value()}}));
    request("LoginResponse");
}

}  // namespace gdo
