// SPDX-License-Identifier: Apache-2.0
// The long run of the entry-point fuzzer: at least the given number of
// calls per driver (100000 unless told), spread over the driver's images,
// each image from its own seed. Prints the calls per second and every
// finding; exits 1 when there are findings. Given an image, fuzzes that one
// alone and prints every call, to follow a finding up.
//
//   orvel-entry-fuzz [--open-cases] [calls per driver] [seed] [image]
//
// --open-cases: also the cases whose faults are known and not yet mended
// (FuzzSettings::open_cases).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "entry_fuzz.hpp"
#include "shipped_images.hpp"

int main(int argc, char** argv) {
    using namespace orvel::testing;
    namespace catalogue = orvel::catalogue;
    try {
        const bool open_cases = argc > 1 && std::string(argv[1]) == "--open-cases";
        if (open_cases) {
            --argc;
            ++argv;
        }
        const std::uint64_t calls_per_driver = argc > 1 ? std::stoull(argv[1]) : 100'000;
        const std::uint64_t seed = argc > 2 ? std::stoull(argv[2]) : 1;
        if (argc > 3) {
            const catalogue::Deliverable* image = catalogue::find(argv[3]);
            if (image == nullptr) throw std::invalid_argument(std::string("no deliverable ") + argv[3]);
            const FuzzReport report = fuzz_entry_points(
                *image, {.seed = seed, .calls = static_cast<std::uint32_t>(calls_per_driver), .trace = true,
                                   .open_cases = open_cases});
            for (const std::string& finding : report.described) std::printf("finding: %s\n", finding.c_str());
            std::printf("%u findings\n", report.findings);
            return report.findings == 0 ? 0 : 1;
        }
        std::uint32_t findings = 0;
        for (catalogue::Driver driver :
             {catalogue::Driver::high_performance, catalogue::Driver::mid_range, catalogue::Driver::low_power}) {
            const std::vector<const catalogue::Deliverable*> images = built_deliverables(driver);
            if (images.empty()) continue;
            const auto per_image = static_cast<std::uint32_t>((calls_per_driver + images.size() - 1) / images.size());
            const auto start = std::chrono::steady_clock::now();
            FuzzReport total;
            for (std::size_t i = 0; i < images.size(); ++i) {
                const FuzzReport report =
                    fuzz_entry_points(*images[i], {.seed = seed + i, .calls = per_image, .findings_described = 3, .open_cases = open_cases});
                total.calls += report.calls;
                total.findings += report.findings;
                total.exact += report.exact;
                total.refused += report.refused;
                total.failing += report.failing;
                total.either += report.either;
                for (const std::string& finding : report.described) std::printf("finding: %s\n", finding.c_str());
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-16s %3zu images  %8u calls  %6.1f s  %6.0f calls/s  %u findings"
                        "  (in contract %u, refused %u, failing %u, out of contract %u)\n",
                        catalogue::driver_folder(driver), images.size(), total.calls, seconds,
                        static_cast<double>(total.calls) / seconds, total.findings, total.exact, total.refused,
                        total.failing, total.either);
            std::fflush(stdout);
            findings += total.findings;
        }
        return findings == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvel-entry-fuzz: %s\n", e.what());
        return 2;
    }
}
