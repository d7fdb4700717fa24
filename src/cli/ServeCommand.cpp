/*
 * Registers the serve subcommand, whose options fill a shared ServeOptions that runServe consumes
 * once parsing is done. runServe checks the key directory, the listen address and the TLS choice
 * before loading anything. makeService then reads the database and builds a SearchService: in
 * matrix mode from the preset alone, otherwise from the key directory's evaluation keys. An
 * HttpServer answers with that service until SIGINT or SIGTERM, which are blocked before any
 * server thread starts and are taken by one waiter thread that stops the server.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "VectorInput.hpp"

#include "HttpServer.hpp"
#include "SearchService.hpp"

#include <zok/Context.hpp>
#include <zok/KeySet.hpp>
#include <zok/Utils.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>

namespace zok::cli {

namespace {

struct ServeOptions {
    std::string keys;
    std::string database;
    std::string mode;
    std::string preset = "IP0";
    std::string listen = "127.0.0.1:8077";
    // hardware_concurrency may report 0, hence the floor of one thread.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    service::HttpLimits limits;
    int itemScaleBits = 23;
    // This is 4 GiB. At 64 KiB per matrix-mode item, the default admits at most 65536 items.
    std::size_t maxAnswer = std::size_t(4) << 30;
    std::string tlsCert, tlsKey;
    bool insecureListen = false;
};

// A matrix-mode answer holds a row of 4096 slot scores per item, as two 8-byte residues each.
constexpr std::size_t kMatrixAnswerBytesPerItem = std::size_t(64) << 10;

// Refused before anything is prepared: each matrix-mode answer would outgrow --max-answer.
void requireMatrixAnswerFits(const eval::Database& database, std::size_t maxAnswer) {
    // Dividing the limit, rather than multiplying the count, keeps the comparison from
    // overflowing.
    if (database.count() <= maxAnswer / kMatrixAnswerBytesPerItem) return;
    const double bytes = double(database.count()) * double(kMatrixAnswerBytesPerItem);
    // The size is printed in GiB from 1 GiB up, otherwise in MiB: 100000 items take 6553600000
    // bytes, shown as 6.1 GiB.
    const bool gib = bytes >= double(1u << 30);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f %s", bytes / double(gib ? 1u << 30 : 1u << 20), gib ? "GiB" : "MiB");
    throw CliError("one matrix-mode answer for " + std::to_string(database.count()) + " items takes " + size + " (" +
                   std::to_string(database.count()) + " x 64 KiB), beyond --max-answer " + std::to_string(maxAnswer) +
                   " bytes: serve at most " + std::to_string(maxAnswer / kMatrixAnswerBytesPerItem) +
                   " items in mm, or use --mode flat or blocked, whose answers are small");
}

// The server never holds a secret key: a directory with one, under any name or in any subfolder,
// is refused outright.
void refuseSecretKey(const std::string& directory) {
    // An empty name from findSecretKeyFile means no secret key was found.
    const std::string found = findSecretKeyFile(directory);
    if (!found.empty())
        throw CliError("key directory " + directory + " holds the secret key " + found +
                       ", which a server must never hold: give the server a directory with EvalKey.bin and no "
                       "secret key (copy EvalKey.bin and KeyManifest.json into a new one)");
}

void parseListen(const std::string& listen, service::HttpOptions& http) {
    // The last colon splits host from port, so an IPv6 literal such as [::1]:8077 keeps its inner
    // colons in the host. A colon at the very start means there is no host, and it is refused.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw CliError("--listen " + listen + ": give HOST:PORT, e.g. 127.0.0.1:8077");
    http.host = listen.substr(0, colon);
    // Brackets around an IPv6 host are removed, so [::1] becomes ::1, the form that isLoopback and
    // the server receive.
    if (http.host.size() > 2 && http.host.front() == '[' && http.host.back() == ']')
        http.host = http.host.substr(1, http.host.size() - 2);
    try {
        std::size_t used = 0;
        http.port = std::stoi(listen.substr(colon + 1), &used);
        // The port text must be used up entirely: for "80x", stoi consumes 2 of 3 characters and
        // the port is refused. An empty or overflowing port throws from stoi and ends in the same
        // message.
        if (used != listen.size() - colon - 1 || http.port < 0 || http.port > 65535) throw std::out_of_range("port");
    } catch (const std::exception&) {
        throw CliError("--listen " + listen + ": the port must be a number from 0 to 65535");
    }
}

void addLimitOptions(CLI::App& command, service::HttpLimits& limits) {
    // Each option writes straight into limits, and capture_default_str shows the current values as
    // defaults in the help.
    command.add_option("--max-body", limits.maxBody, "Largest request body in bytes, in any encoding; larger get 413")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 40))
        ->capture_default_str();
    command.add_option("--header-timeout", limits.headerSeconds, "Seconds a request's whole header may take")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    command
        .add_option("--timeout", limits.bodySeconds,
                    "Seconds a request's whole body (and its answer) may take, plus its size at --min-rate")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    command.add_option("--min-rate", limits.minBytesPerSecond, "Bytes per second a body or answer must keep up")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 40))
        ->capture_default_str();
    command
        .add_option("--max-buffered", limits.maxBuffered,
                    "Request body bytes held at once over all connections; beyond, 503")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 42))
        ->capture_default_str();
    command.add_option("--max-connections", limits.maxConnections, "Connections open at once")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    command
        .add_option("--max-connections-per-peer", limits.maxConnectionsPerPeer,
                    "Connections open at once from one address")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
}

// Matching is by name only: localhost, ::1 or any address starting with 127. Any other name, even
// one that resolves to loopback, counts as remote.
bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

service::SearchService makeService(const ServeOptions& options, EvalMode mode) {
    service::ServiceSettings settings;
    settings.mode = mode;
    settings.itemScaleBits = options.itemScaleBits;
    settings.threads = static_cast<unsigned>(options.threads);
    settings.version = ZOK_VERSION_STRING;
    // The database is read before the mode's own checks, so a bad --db is reported first.
    const eval::Database database = readVectors(options.database);
    if (mode == EvalMode::MM) {
        // This check runs before the database is prepared, so an oversized mm database fails at
        // once. mm needs no keys and takes its preset from --preset.
        requireMatrixAnswerFits(database, options.maxAnswer);
        settings.preset = explainFailure("--preset", [&] { return Utils::stringToPreset(options.preset); });
        return explainFailure("cannot prepare the database",
                              [&] { return service::SearchService(settings, database, nullptr); });
    }
    // Flat and blocked modes take the preset and key-set id from the key directory, so --preset
    // has no effect on them.
    if (options.keys.empty()) throw CliError("the flat and blocked modes need --keys DIR holding EvalKey.bin");
    const KeyDirectory keys(options.keys);
    settings.preset = keys.preset();
    settings.keySetId = keys.keySetId();
    const Context context = explainFailure("cannot set up dimension " + std::to_string(database.dimension()), [&] {
        return makeContext(settings.preset, DeviceType::CPU, database.dimension(), mode);
    });
    // The context is built to get the pad rank, which is passed to evaluationKeys to open the key
    // stream for this dimension.
    std::ifstream evalKeys = keys.evaluationKeys(static_cast<std::uint64_t>(context.getPadRank()));
    return explainFailure("cannot prepare the database with the evaluation keys",
                          [&] { return service::SearchService(settings, database, &evalKeys); });
}

void runServe(const ServeOptions& options) {
    // Runs first, so a directory holding a secret key is refused before anything is loaded.
    if (!options.keys.empty()) refuseSecretKey(options.keys);
    const EvalMode mode = modeFromName(options.mode);
    service::HttpOptions http;
    parseListen(options.listen, http);
    http.threads = options.threads;
    http.limits = options.limits;
    http.tlsCert = options.tlsCert;
    http.tlsKey = options.tlsKey;
    const bool tls = !http.tlsCert.empty();
    // Plain HTTP to a non-loopback host needs --insecure-listen. A certificate alone switches TLS
    // on, and the option parser requires --tls-key along with it.
    if (!isLoopback(http.host) && !tls && !options.insecureListen)
        throw CliError("--listen " + options.listen +
                       " serves beyond loopback without TLS, where the traffic is not authenticated: give "
                       "--tls-cert and --tls-key, or --insecure-listen to serve plain HTTP anyway");

    // SIGINT and SIGTERM go to one waiting thread, whatever threads start later.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking here, before the service and server exist, means every thread they start inherits
    // the mask. The signals then stay pending until the waiter's sigwait takes them, instead of
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const service::SearchService service = makeService(options, mode);
    auto server = explainFailure("cannot start the server",
                                 [&] { return std::make_unique<service::HttpServer>(service, http); });
    // bind returns the port actually bound, which differs from the requested one when --listen
    // asks for port 0.
    const int port = explainFailure("cannot start the server", [&] { return server->bind(); });
    // IPv6 hosts get their brackets back for the printed URL.
    const std::string host = http.host.find(':') != std::string::npos ? "[" + http.host + "]" : http.host;
    std::cout << "serving " << service.itemCount() << " vectors of dimension " << service.dimension() << " ("
              << service::modeName(mode) << ", " << service::presetName(service.settings().preset) << ", items at 2^"
              << options.itemScaleBits << ") at " << (tls ? "https://" : "http://") << host << ':' << port << " with "
              << http.threads << (http.threads == 1 ? " thread" : " threads") << std::endl;
    if (isLoopback(http.host))
        std::cout << "listening on loopback only; --listen 0.0.0.0:" << port << " serves other machines" << std::endl;
    else if (!tls)
        std::cout << "listening beyond loopback without TLS (--insecure-listen): queries and results are "
                     "encrypted, but the traffic is not authenticated"
                  << std::endl;

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server->stop();
    });
    // Blocks until the server stops, either through the waiter or on its own.
    server->run();
    pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter when the server ended on its own
    // The thread is joined before returning, because the waiter refers to server and stopSignals
    // in this stack frame.
    waiter.join();
    std::cerr << "stopped: every request in flight answered" << std::endl;
}

} // namespace

void addServeCommand(CLI::App& app) {
    // Held by shared_ptr because the option bindings and the callback use it after addServeCommand
    // returns.
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand(
        "serve", "Answer encrypted queries over HTTP: POST /v1/search, GET /v1/info, GET /healthz; stop with "
                 "SIGINT or SIGTERM");
    command->add_option("--keys", options->keys,
                        "Key directory holding EvalKey.bin and no secret key (not needed for --mode mm)");
    command->add_option("--db", options->database, "Database: .zvdb, .fvecs, .npy (float32) or .csv")->required();
    addModeOption(*command, options->mode, true);
    command->add_option("--preset", options->preset, "Parameter preset for --mode mm (the others take the keys')")
        ->capture_default_str();
    command->add_option("--listen", options->listen, "HOST:PORT to listen on (port 0: any free port)")
        ->capture_default_str();
    // One count sets both the HTTP threads and each search's threads, since runServe and
    // makeService both copy it.
    command->add_option("--threads", options->threads, "Searches answered at once, and threads of each search")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    addLimitOptions(*command, options->limits);
    command
        ->add_option("--max-answer", options->maxAnswer,
                     "Largest answer in bytes: --mode mm, whose answers take 64 KiB per item, refuses a larger "
                     "database at start")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 50))
        ->capture_default_str();
    command
        ->add_option("--item-scale-bits", options->itemScaleBits,
                     "Encode the items at 2^N; clients learn it from /v1/info")
        ->check(CLI::Range(0, 62))
        ->capture_default_str();
    // --tls-cert and --tls-key each need the other, so TLS is given both or neither. The reverse
    // needs is added once --tls-key exists.
    auto* cert = command->add_option("--tls-cert", options->tlsCert, "Serve HTTPS with this PEM certificate");
    command->add_option("--tls-key", options->tlsKey, "The certificate's PEM private key")->needs(cert);
    cert->needs(command->get_option("--tls-key"));
    command->add_flag("--insecure-listen", options->insecureListen,
                      "Serve plain HTTP beyond loopback (without it, such a --listen needs --tls-cert)");
    // The callback runs after parsing, so runServe sees every option's final value.
    command->callback([options] { runServe(*options); });
}

} // namespace zok::cli
