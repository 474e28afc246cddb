/*
 * Turns a link key into an address: GetURL looks the key up in a fixed table, lets the
 * customization replace the result and puts the source tag into the query.
 */
#include "sdk/gui/LinksManager.h"

#include "sdk/gui/CustomizationManager.h"
#include "sdk/gui/Utils.h"

#include <QUrl>
#include <QUrlQuery>

#include <map>

namespace Tolbek {
namespace Gui {


namespace {
std::map<std::string, std::string> const& BuiltInLinks()
{
    static const std::map<std::string, std::string> links = {
        {ILinksManager::URL_HOMEPAGE, "https://www.tolbek.com/vistrel/"},
        {ILinksManager::URL_HELP, "https://www.tolbek.com/vistrel/help/"},
        {"SOUNDFLOWER_URL", "https://www.tolbek.com/vistrel/system-sound/"},
    };
    return links;
}
}  // namespace

LinksManager::LinksManager(CustomizationManager const* customization) : m_customization(customization) {}

std::string LinksManager::GetURL(std::string const& key, std::string const& sourceTag) const
{
    std::string address;
    auto builtIn = BuiltInLinks().find(key);
    if (builtIn != BuiltInLinks().end())
        address = builtIn->second;
    // Also runs for keys outside the table, so the customization can add links as well as change
    // them.
    if (m_customization)
        m_customization->GetValue<std::string>(key, address);
    if (address.empty())
        return std::string();
    QUrl url(Utf8ToQString(address));
    if (!sourceTag.empty()) {
        QUrlQuery query(url);
        // An address may carry a src item already: "?src=a&x=1" with the tag "menu_help" becomes
        // "?x=1&src=menu_help", never two src items.
        query.removeAllQueryItems("src");
        query.addQueryItem("src", QString::fromUtf8(QUrl::toPercentEncoding(Utf8ToQString(sourceTag))));
        url.setQuery(query);
    }
    return QStringToUtf8(url.toString(QUrl::FullyEncoded));
}

}  // namespace Gui
}  // namespace Tolbek
