/*
 * Keeps one value per key, with its origin, in a map that later sources write over. The
 * constructor enters each key of the table, Load puts the file's entries over the defaults, and
 * Override puts a checked command-line value on top. Load must therefore run before Override, as
 * it would replace an overridden value.
 */
#include "settings/Settings.h"

#include <stdexcept>

#include "settings/SettingKeys.h"
#include "settings/SettingsFile.h"

namespace tonkarel::settings {

TSettings::TSettings(std::filesystem::path file) : file_(std::move(file)) {
    for (const TSettingKey& key : SettingKeys())
        values_[std::string(key.Name)] = {std::string(key.Default), TOrigin::Default, 0};
}

TSettings TSettings::ForUser() { return TSettings(SettingsFilePath()); }

std::optional<std::string> TSettings::Load() {
    // Without a path there is nothing to read, and the defaults stay in force.
    if (file_.empty()) return std::nullopt;
    TFileContent content = ReadSettingsFile(file_);
    // Returned before any member is touched, so a bad file leaves the values as they were.
    if (content.Error) return content.Error;
    fileExists_ = content.Exists;
    for (TFileEntry& entry : content.Entries) values_[entry.Key] = {std::move(entry.Value), TOrigin::File, entry.Line};
    return std::nullopt;
}

std::optional<std::string> TSettings::Override(std::string_view key, std::string_view value, std::string_view option) {
    const TSettingKey* known = FindSettingKey(key);
    // An unknown key is thrown because the name comes from the program; a bad value comes from the
    // user and is returned.
    if (known == nullptr) throw std::out_of_range("no setting '" + std::string(key) + "'");
    if (const auto problem = known->Check(value)) return "bad " + std::string(option) + ": " + *problem;
    values_[std::string(key)] = {std::string(value), TOrigin::CommandLine, 0};
    return std::nullopt;
}

const TSettingValue& TSettings::Get(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) throw std::out_of_range("no setting '" + std::string(key) + "'");
    return found->second;
}

std::string TSettings::OriginText(std::string_view key) const {
    const TSettingValue& value = Get(key);
    switch (value.Origin) {
        case TOrigin::Default:
            return "default";
        case TOrigin::File:
            return file_.string() + " line " + std::to_string(value.Line);
        case TOrigin::CommandLine:
            return "command line";
    }
    return "default";
}

}  // namespace tonkarel::settings
