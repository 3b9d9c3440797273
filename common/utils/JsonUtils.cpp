/*
 * Guards the typed readers' json.at(key), which throws on a missing key.
 */
#include "utils/JsonUtils.h"

namespace utils {

bool JsonUtils::Exists(const nlohmann::json& json, const std::string& key) {
    return json.is_object() && json.contains(key);
}

}  // namespace utils
