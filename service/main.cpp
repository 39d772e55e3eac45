// qz-service: the local stand-in of the service's back end (demo and tests).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <pthread.h>

#include "service.hpp"

int main(int argc, char** argv) {
    std::string error;
    auto options = qzsvc::parse_options(argc, argv, &error);
    if (!options) {
        if (!error.empty()) std::cerr << "qz-service: " << error << "\n";
        std::cerr << qzsvc::usage();
        // --help makes parse_options fail with an empty message, so help exits 0 after the usage
        // text, while a real argument error exits 2.
        return error.empty() ? 0 : 2;
    }
    // SIGINT and SIGTERM are taken by sigwait below, in this thread only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The mask is set before the service is created and started, so every thread made later
    // inherits it. The signals then stay pending for sigwait here instead of ending the process or
    // landing on a worker.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a client that has gone away then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    auto service = qzsvc::Service::create(*options, &error);
    if (!service) {
        std::cerr << "qz-service: " << error << "\n";
        return 1;
    }
    if (!service->bind(&error)) {
        std::cerr << "qz-service: " << error << "\n";
        return 1;
    }
    service->start();
    for (const char* role : {"discovery", "second_node", "account_service", "banner"})
        std::cout << "qz-service: " << role << " on " << options->bind << ":" << service->port_of(role) << "\n";
    std::cout << "qz-service: database " << options->db_path << ", request log " << options->log_path << "\n";
    const auto& s = service->settings();
    if (!s.demo_user.empty())
        std::cout << "qz-service: demo account " << s.demo_user << " / " << s.demo_password
                  << " (as seeded; see service/README.md for the others)\n";
    std::cout << "qz-service: ready; Ctrl+C or SIGTERM stops it" << std::endl;
    if (!options->ready_file.empty()) {
        // Written under a temporary name and then renamed, so a reader polling for the ready file
        // sees either nothing or the complete JSON line.
        std::string tmp = options->ready_file + ".tmp";
        {
            std::ofstream out(tmp);
            out << service->ready_json() << "\n";
        }
        std::rename(tmp.c_str(), options->ready_file.c_str());
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::cout << "qz-service: stopping (signal " << sig << ")" << std::endl;
    // stop joins the listener threads. The destructor's own stop then finds them gone and returns
    // at once.
    service->stop();
    service.reset();
    return 0;
}
