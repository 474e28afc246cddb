#pragma once

#include <string>

namespace Tolbek {
namespace Gui {

class CustomizationManager;

// Web links of the product. A link is looked up by its key in the customization file (a key that the
// file does not hold keeps its built-in address); the source tag says where in the program the link was
// followed and is appended as the "src" query item.
class ILinksManager
{
public:
    static inline const std::string URL_HOMEPAGE = "URL_HOMEPAGE";
    static inline const std::string URL_HELP = "URL_HELP";
    static inline const std::string URL_SRC_MENUABOUT = "menu_about";
    static inline const std::string URL_SRC_MENUHELP = "menu_help";

    virtual ~ILinksManager() {}
    // The link in UTF-8; "" for a key that names no link.
    virtual std::string GetURL(std::string const& key, std::string const& sourceTag) const = 0;
};

class LinksManager : public ILinksManager
{
public:
    // The customization manager may be null; it is not owned and must outlive this object.
    explicit LinksManager(CustomizationManager const* customization);
    std::string GetURL(std::string const& key, std::string const& sourceTag) const override;

private:
    CustomizationManager const* m_customization;
};

}  // namespace Gui
}  // namespace Tolbek
