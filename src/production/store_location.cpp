#include "production/store_location.h"

#include "production/part_store.h"

namespace tolvik::production {

bool IsServerLocation(const std::string& location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string WithoutPassword(const std::string& uri) {
    std::string shown = uri;
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t from = scheme + 3;
        const std::size_t end = shown.find_first_of("/?", from);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= from) {
            const std::size_t colon = shown.find(':', from);
            if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
        }
    }
    const std::size_t query = shown.find('?');
    if (query == std::string::npos) return shown;
    std::string kept = shown.substr(0, query);
    char separator = '?';
    std::size_t begin = query + 1;
    while (begin <= shown.size()) {
        std::size_t end = shown.find('&', begin);
        if (end == std::string::npos) end = shown.size();
        const std::string parameter = shown.substr(begin, end - begin);
        if (!parameter.empty() && !parameter.starts_with("password=")) {
            kept += separator + parameter;
            separator = '&';
        }
        begin = end + 1;
    }
    return kept;
}

}  // namespace tolvik::production
