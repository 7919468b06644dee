/*
 * Passes each declaration on to CLI11 through thin handles. TCommand and TOption hold bare
 * pointers and own nothing, so the CLI::App behind them must outlive them. Adding an option binds
 * the caller's variable by reference, and the parse fills it in later.
 */
#include "cli/Command.h"

#include <CLI/CLI.hpp>

#include <utility>

namespace tonkarel::cli {

TOption& TOption::TypeName(const std::string& name) {
    option_->type_name(name);
    return *this;
}

TOption& TOption::Required() {
    option_->required();
    return *this;
}

// Reads the bound variable at this call, so its default must be set beforehand.
TOption& TOption::ShowDefault() {
    option_->capture_default_str();
    return *this;
}

// Accepts zero or one value, so Given is what tells a bare option from an absent one.
TOption& TOption::ValueOptional() {
    option_->expected(0, 1);
    return *this;
}

bool TOption::Given() const { return option_->count() > 0; }

TCommand TCommand::AddSubcommand(const std::string& name, const std::string& description) {
    return TCommand(*app_->add_subcommand(name, description));
}

TOption TCommand::AddOption(const std::string& name, std::string& value, const std::string& description) {
    return TOption(*app_->add_option(name, value, description));
}

TOption TCommand::AddOption(const std::string& name, std::optional<std::string>& value,
                            const std::string& description) {
    return TOption(*app_->add_option(name, value, description));
}

TOption TCommand::AddOption(const std::string& name, std::vector<std::string>& values, const std::string& description) {
    return TOption(*app_->add_option(name, values, description));
}

TOption TCommand::AddFlag(const std::string& name, bool& value, const std::string& description) {
    return TOption(*app_->add_flag(name, value, description));
}

void TCommand::Footer(const std::string& text) { app_->footer(text); }

void TCommand::RequireSubcommand(std::size_t least, std::size_t most) { app_->require_subcommand(least, most); }

void TCommand::Callback(std::function<void()> run) { app_->callback(std::move(run)); }

// Without a filter, CLI11 lists just the subcommands that were parsed, not those declared.
bool TCommand::SubcommandGiven() const { return !app_->get_subcommands().empty(); }

}  // namespace tonkarel::cli
