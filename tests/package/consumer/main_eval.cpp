// A program outside the project that uses the installed evaluator beside the client library.
#include <zok/eval/Evaluator.hpp>
#include <zok/zok.hpp>

#include <cstdio>
#include <sstream>

int main() {
    const float rows[6] = {1, 0, 0, 0, 1, 0};
    const zok::eval::Database db = zok::eval::Database::fromValues(rows, 2, 3);
    std::stringstream noKeys;
    try {
        zok::eval::Evaluator(zok::ParameterPreset::IP0, zok::EvalMode::FLAT, db, noKeys);
    } catch (const zok::zokError& e) { // thrown inside libZOKEval.so, caught as the client's type
        std::printf("%s\n", e.what());
        return db.count() == 2 ? 0 : 1;
    }
    return 1;
}
