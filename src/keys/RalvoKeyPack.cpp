/*
 * Adapts a Ralvo key pack to the key-pack interface: encryption keys are saved to and loaded from
 * files or streams through the wrapped pack, while every evaluation-key operation throws
 * std::logic_error.
 */
#include "keys/RalvoKeyPack.hpp"

#include <fstream>
#include <stdexcept>

namespace zok::detail {

namespace {

constexpr const char* kNoLoadEval = "RalvoKeyPack::loadEvalKey not implemented yet";
constexpr const char* kNoSaveEval = "RalvoKeyPack::saveEvalKey not implemented yet";

} // namespace

// The Ralvo context always uses preset SD3 with default options, whatever `ctx` holds; `ctx` is
// only stored.
RalvoKeyPack::RalvoKeyPack(const Context& ctx)
    : ralvoContext(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {})), ralvoKeyPack(ralvoContext), context(ctx) {}

void RalvoKeyPack::saveEncKeyFile(const std::string& path) const { ralvoKeyPack.save(path); }

void RalvoKeyPack::getEncKeyBuffer(std::ostream& out) const { ralvoKeyPack.save(out); }

void RalvoKeyPack::loadEncKeyFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // An unopened file throws before the pack is touched, so its encryption key stays as it was.
    if (!file.is_open()) throw std::runtime_error("Cannot open file: " + path);
    ralvoKeyPack.loadEncKey(file);
}

void RalvoKeyPack::loadEncKeyBuffer(std::istream& in) { ralvoKeyPack.loadEncKey(in); }

void RalvoKeyPack::saveEvalKeyFile(const std::string&) const { throw std::logic_error(kNoSaveEval); }

void RalvoKeyPack::getEvalKeyBuffer(std::ostream&) const { throw std::logic_error(kNoSaveEval); }

void RalvoKeyPack::loadEvalKeyFile(const std::string&) { throw std::logic_error(kNoLoadEval); }

void RalvoKeyPack::loadEvalKeyBuffer(std::istream&) { throw std::logic_error(kNoLoadEval); }

} // namespace zok::detail
