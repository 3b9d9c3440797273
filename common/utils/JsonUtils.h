// Typed reading of JSON keys.
#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace utils {

class JsonUtils {
public:
    JsonUtils() = default;
    virtual ~JsonUtils() = default;

    // True when json is an object holding key (exact match).
    static bool Exists(const nlohmann::json& json, const std::string& key);

    // Stores the key's value in *out when it is present, not null and fits T;
    // otherwise *out keeps what it had. Numbers lose their fraction (toward
    // zero) and booleans count as 1 and 0; a text needs a JSON string. A value
    // of the wrong type or out of T's range is logged (when a logger is given)
    // and answers false instead of throwing or wrapping; a whole number that
    // came with a fraction is stored without it and logged.
    template <typename T>
    static bool LoadValue(const nlohmann::json& json, const std::string& key, T* out,
                          const std::shared_ptr<spdlog::logger>& logger = nullptr) {
        if (!Exists(json, key) || json.at(key).is_null()) {
            return false;
        }
        const nlohmann::json& value = json.at(key);
        if (Convert(value, out)) {
            if constexpr (std::is_integral_v<T>) {
                if (logger && value.is_number_float() &&
                    value.get<double>() != std::trunc(value.get<double>())) {
                    logger->warn("{}: Value of key {} is not a whole number: {}; {} stored.",
                                 "LoadValue", key, value.dump(), +*out);
                }
            }
            return true;
        }
        if (logger) {
            logger->warn("{}: Value of key {} is of a wrong type or out of range: {}; default kept.",
                         "LoadValue", key, value.dump());
        }
        return false;
    }

    // Appends every element of the key's array that converts to T, in order;
    // the list is not cleared. Null appends nothing; a value that is not an
    // array (a single text where a list belongs) appends nothing and is
    // logged, as are elements that do not convert, which are skipped.
    template <typename T>
    static void LoadArrayValues(const nlohmann::json& json, const std::string& key,
                                std::vector<T>* out,
                                const std::shared_ptr<spdlog::logger>& logger = nullptr) {
        if (!Exists(json, key)) {
            return;
        }
        const nlohmann::json& value = json.at(key);
        if (value.is_null()) {
            return;
        }
        auto append = [&](const nlohmann::json& element) {
            T item{};
            if (Convert(element, &item)) {
                out->push_back(std::move(item));
            } else if (logger) {
                logger->warn("{}: Element of key {} is of a wrong type: {}; skipped.",
                             "LoadArrayValues", key, element.dump());
            }
        };
        if (!value.is_array()) {
            if (logger) {
                logger->warn("{}: Value of key {} is not a list: {}; default kept.",
                             "LoadArrayValues", key, value.dump());
            }
            return;
        }
        for (const auto& element : value) {
            append(element);
        }
    }

private:
    static bool Convert(const nlohmann::json& value, std::string* out) {
        if (!value.is_string()) {
            return false;
        }
        *out = value.get<std::string>();
        return true;
    }

    template <typename T>
        requires std::is_arithmetic_v<T>
    static bool Convert(const nlohmann::json& value, T* out) {
        if (value.is_boolean()) {
            *out = static_cast<T>(value.get<bool>() ? 1 : 0);
            return true;
        }
        if (value.is_number_integer()) {
            if (value.is_number_unsigned()) {
                return StoreChecked(static_cast<long double>(value.get<std::uint64_t>()), out);
            }
            return StoreChecked(static_cast<long double>(value.get<std::int64_t>()), out);
        }
        if (value.is_number_float()) {
            return StoreChecked(static_cast<long double>(value.get<double>()), out);
        }
        return false;
    }

    template <typename T>
    static bool StoreChecked(long double number, T* out) {
        if (!std::isfinite(number)) {
            return false;
        }
        if constexpr (std::is_floating_point_v<T>) {
            if (std::fabs(number) > static_cast<long double>(std::numeric_limits<T>::max())) {
                return false;
            }
            *out = static_cast<T>(number);
        } else {
            const long double whole = std::trunc(number);
            if (whole < static_cast<long double>(std::numeric_limits<T>::min()) ||
                whole > static_cast<long double>(std::numeric_limits<T>::max())) {
                return false;
            }
            *out = static_cast<T>(whole);
        }
        return true;
    }
};

}  // namespace utils
