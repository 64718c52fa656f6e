// phantom_qa.html of one phantom scan: its figures, its four images and its plots.
#pragma once

#include <string>
#include <vector>

#include "series/phantom_measures.h"

struct PhantomPage {
    std::string name, file, acquired;
    double repetitionTime = 0.0;
    std::string repetitionTimeSource;
    int droppedVolumes = 0, volumes = 0, slice = 0, nx = 0, ny = 0;
    const PhantomMeasures* measures = nullptr;
    std::vector<std::string> imageFiles;  // signal, noise, SFNR, static spatial noise
    std::string record;                   // phantom_qa.json
};

std::string phantomPageHtml(const PhantomPage& page);
