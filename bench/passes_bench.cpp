// Each repair on dense generated input, the production code against the
// reference model it must match. The reference restarts from the beginning
// after every change and is quadratic, so it runs only up to 1 MiB, once at
// that size, and its loop rewrite only up to 256 KiB unless the environment
// sets SRCMEND_BENCH_SLOW.
#include "base/alloc.h"
#include "base/console.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "reference/reference.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

// Messages are formatted, as the real console would, and dropped.
void discard(bool, const char* format, va_list args) {
    char line[512];
    benchmark::DoNotOptimize(std::vsnprintf(line, sizeof line, format, args));
}

using Pass = bool (*)(SourceText&, bool&);

// `unit` repeated up to `size` bytes, after `head`.
std::string dense(const std::string& head, const std::string& unit, std::size_t size) {
    std::string text = head;
    while (text.size() + unit.size() <= size)
        text += unit;
    return text;
}

std::string ordinary_code(std::size_t size) {
    return dense("",
                 "    if (widget->isVisible() && count < items.size()) {\n"
                 "        layout.addItem(items[count], QRect(0, 0, width, height));\n"
                 "    }\n    // Keep the cached geometry in step with the layout.\n",
                 size);
}

struct Input {
    const char* name;
    std::string (*make)(std::size_t size);
};

const Input kTemplates = {"templates", [](std::size_t size) {
                              return dense(
                                  "", "template <typename T, typename U = int> struct S;\n", size);
                          }};
const Input kQualifiers = {
    "rel_ops", [](std::size_t size) {
        return dense("", "a = std::rel_ops::operator!=(x, rel_orel_ops::ps::y);\n", size);
    }};
// One unsupported use first: it is warned about again after every rewrite.
const Input kLoops = {"for_each", [](std::size_t size) {
                          return dense("for_each x;\n", "for_each(int v, values) sum += v;\n",
                                       size);
                      }};
const Input kOrdinary = {"ordinary code", ordinary_code};
// Default arguments that only the nested reading delimits, one over lines.
const Input kNested = {"nested defaults", [](std::size_t size) {
                           return dense("",
                                        "template <typename T, typename C = Deleter<T> > class P;\n"
                                        "template <class K, typename H = typename D<K>::Hash,\n"
                                        "          typename R = Reduce<F, (N > 2)>> class H;\n",
                                        size);
                       }};

bool nested_templates(SourceText& source, bool& modified) {
    return fix_template_params(source, modified, nullptr, DefaultReading::nested);
}
bool nested_reference(SourceText& source, bool& modified) {
    return reference_fix_template_params(source, modified, DefaultReading::nested);
}

void run_pass(benchmark::State& state, Pass pass, const Input& input) {
    const std::string text = input.make(static_cast<std::size_t>(state.range(0)));
    console_set_sink(discard);
    for (auto _ : state) {
        state.PauseTiming();
        SourceText source(mem_strdup(text.c_str()));
        bool modified = false;
        state.ResumeTiming();
        if (!pass(source, modified))
            state.SkipWithError("the repair failed");
        benchmark::DoNotOptimize(source.text);
    }
    console_set_sink(nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void scan(benchmark::State& state) {
    const std::string text = ordinary_code(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mentions_any_word(text.data(), text.data() + text.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void register_pair(const char* pass_name, Pass production, Pass reference, const Input& input,
                   std::int64_t reference_limit = 1 << 20) {
    const std::string name = std::string(pass_name) + "/" + input.name;
    for (std::int64_t size = 64 << 10; size <= 4 << 20; size *= 4) {
        benchmark::RegisterBenchmark((name + "/production").c_str(), run_pass, production, input)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
    }
    for (std::int64_t size = 64 << 10; size <= reference_limit; size *= 4) {
        auto* b =
            benchmark::RegisterBenchmark((name + "/reference").c_str(), run_pass, reference, input)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
        if (size >= 1 << 20)
            b->Iterations(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A fixed threshold keeps glibc from serving large blocks again from
    // memory already touched by earlier iterations, as it would for some
    // sizes and not others: every size then pays for fresh pages, as one
    // run of the tool does.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    register_pair("fix_template_params", fix_template_params, reference_fix_template_params,
                  kTemplates);
    // The same input read nested, beside the flat reading above; and input
    // that only the nested reading gets through.
    register_pair("fix_template_params nested", nested_templates, nested_reference, kTemplates);
    register_pair("fix_template_params nested", nested_templates, nested_reference, kNested);
    register_pair("remove_rel_ops", remove_rel_ops, reference_remove_rel_ops, kQualifiers);
    // The reference loop rewrite formats the whole text twice per loop: at
    // 1 MiB it takes about ten minutes, so only on request.
    register_pair("rewrite_for_each", rewrite_for_each, reference_rewrite_for_each, kLoops,
                  std::getenv("SRCMEND_BENCH_SLOW") ? 1 << 20 : 256 << 10);
    benchmark::RegisterBenchmark(
        "all three repairs/ordinary code/production", run_pass,
        [](SourceText& source, bool& modified) {
            for (const auto& pass : kPasses) {
                if (!pass.run(source, modified, nullptr, DefaultReading::flat))
                    return false;
            }
            return true;
        },
        kOrdinary)
        ->Arg(4 << 20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mentions_any_word/ordinary code", scan)
        ->Arg(4 << 20)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
