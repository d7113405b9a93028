#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <string>

#include "net/trust.hpp"

namespace gdo::gui {

// The web engine behind the news view trusts only the system's authorities, while the program
// trusts the system's plus the build's extra one (the dev server's CA in a dev build). This
// decides, for a chain the engine refused, whether the extra authority vouches for it.
class ExtraAuthority {
public:
    explicit ExtraAuthority(const net::TrustStore& trust);

    // True when `chain` (the server's certificate first, then any intermediates) leads to the
    // extra authority, every certificate in it is valid now, the first one is meant for a
    // server and it names `host` (a name or an address), and no key or signature in it is weaker
    // than libcurl's connections accept.
    bool vouchesFor(const QList<QSslCertificate>& chain, const QString& host) const;

private:
    std::string caFile_;
};

}  // namespace gdo::gui
