// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the demo case: rivela-demo-case [--out DIR] [--seed N] [--steps N] [--faces N | --preset 5k|20k|50k] [--32]
// [--images] (also the case's pictures and its measurement file)
//   or: rivela-demo-case --real-teeth DIR [--out DIR] (the case of a folder of real teeth: real.OS)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/model/QvModel.h"
#include "testing/DemoCase.h"
#include "testing/DemoRealCase.h"
#include "tools/rivela-demo-case/DemoImages.h"

// Exits with 2 on a bad command line, with 1 and a reason on stderr when a case cannot be built or
// written, and with 0 once done. Options apply from left to right, so a later --preset replaces
// the count of an earlier --faces.
int main(int argc, char** argv)
{
    std::string out = "demo";
    qvtest::DemoOptions options;
    bool images = false;
    std::string realTeeth;
    for (int i = 1; i < argc; ++i)
    {
        // An option that takes a value matches only when another argument follows, so a trailing
        // --out ends in the usage text. A --preset name must also give a count above 0 before it
        // is consumed.
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--out") && more)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && more)
            options.dentition.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--steps") && more)
            options.steps = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--faces") && more)
            options.dentition.facesPerTooth = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--preset") && more && qvtest::DemoFacesPreset(argv[i + 1]) > 0)
            options.dentition.facesPerTooth = qvtest::DemoFacesPreset(argv[++i]);
        else if (!std::strcmp(argv[i], "--32"))
            options.dentition.thirtyTwo = true;
        else if (!std::strcmp(argv[i], "--images"))
            images = true;
        else if (!std::strcmp(argv[i], "--real-teeth") && more)
            realTeeth = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--out DIR] [--seed N] [--steps N] [--faces N | --preset 5k|20k|50k] [--32] [--images]\n"
                         "       %s --real-teeth DIR [--out DIR]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    // With a folder of real teeth the run ends in this branch; of the other options only --out has
    // an effect on it.
    if (!realTeeth.empty())
    {
        // Everything is read and checked before the first file is written.
        qvtest::RealCase real;
        std::string error;
        // The write is skipped when the build fails, so error holds the reason of whichever of the
        // two stopped.
        if (!qvtest::BuildRealCase(realTeeth, real, &error) || !qvtest::WriteRealCaseFiles(out, real, &error))
        {
            std::fprintf(stderr, "rivela-demo-case: %s\n", error.c_str());
            return 1;
        }
        // Steps count from 0: a finalStep of 9 is printed as 10 steps.
        std::printf("real case: %s/real.OS (%zu teeth, %d steps)\n", out.c_str(), real.teeth.size(), real.finalStep + 1);
        return 0;
    }
    qvtest::DemoCase demo;
    if (!qvtest::BuildDemoCase(demo, options))
    {
        std::fprintf(stderr, "rivela-demo-case: cannot build the case (at least 10 steps)\n");
        return 1;
    }
    std::string error;
    if (!qvtest::WriteDemoFiles(out, demo, options, &error))
    {
        std::fprintf(stderr, "rivela-demo-case: %s\n", error.c_str());
        return 1;
    }
    // The pictures take the dentition's seed. They come after the case files, which stay on disk
    // if a picture cannot be written.
    if (images && !WriteDemoImages(out, demo, options.dentition.seed, &error))
    {
        std::fprintf(stderr, "rivela-demo-case: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo case: %s (%zu teeth, %d steps, %zu declared contacts)\n", out.c_str(), demo.model->m_teeth.size(),
                options.steps, demo.contacts.size());
    return 0;
}
