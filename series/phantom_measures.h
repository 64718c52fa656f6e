// The stability measures of a phantom scan on one slice: signal, temporal fluctuation noise, SFNR,
// static spatial noise and SNR, the ROI's fluctuation, drift and spectrum, and the Weisskoff curve.
#pragma once

#include <string>
#include <vector>

#include "series/phantom_slice.h"

struct PhantomMeasures {
    int centreX = 0, centreY = 0;  // of the ROI
    int roiWidth = 0;
    RoiBox roi;
    // Images, nx x ny, x fastest.
    std::vector<double> signal;       // the mean over volumes
    std::vector<double> noise;        // sd of the residuals after a second-order fit over time
    std::vector<double> sfnr;         // signal / noise
    std::vector<double> staticNoise;  // sum of the odd volumes minus the sum of the even ones (from 1)
    int staticNoiseVolumes = 0;       // the volumes summed there (an odd last one is left out)
    double roiSignal = 0.0;           // mean of the signal image over the ROI
    double roiSfnr = 0.0;             // mean of the SFNR image over the ROI
    double staticNoiseVariance = 0.0; // over the ROI
    double snr = 0.0;                 // roiSignal / sqrt(staticNoiseVariance / volumes)
    // The ROI's mean in every volume, its second-order fit and what these give.
    std::vector<double> roiSeries, roiFit;
    double roiSeriesMean = 0.0;
    double residualSd = 0.0;
    double percentFluctuation = 0.0;  // 100 x residualSd / roiSeriesMean
    double drift = 0.0;               // 100 x (max - min of the fit) / roiSeriesMean
    std::vector<double> frequencies, spectrum;  // of the residuals: Hz, |FFT| / volumes
    // The Weisskoff analysis, widths 1 .. roiWidth.
    std::vector<double> weisskoffCv, idealCv;  // CV(n) and CV(1) / n
    double rdc = 0.0;                          // CV(1) / CV(roiWidth)
};

// The fewest volumes the measures are taken on: a second-order fit over time leaves something to
// measure only beyond three.
constexpr int kPhantomMinVolumes = 4;

// The ROI's centre: the centre of mass of the signal image over its voxels above 10 % of its
// maximum, each coordinate rounded to the nearest voxel (halves up). False when no voxel has a
// signal above 0.
bool phantomCentre(const std::vector<double>& signal, int nx, int ny, int& cx, int& cy);

// Every measure of the slice with an ROI `roiWidth` wide. False with `error` set when the slice
// has too few volumes, no signal, or the memory cannot be had.
bool measurePhantom(const PhantomSlice& slice, int roiWidth, PhantomMeasures& measures, std::string& error);
