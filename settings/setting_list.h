// The run settings, one entry each: the record, its defaults, the reader's keys and the logged table come from here.
#pragma once

// NUMBER(key, field, default, logRow, logLabel, meaning) for a single-precision threshold,
// SWITCH(key, field, default, logRow, logLabel, meaning) for a yes/no setting (default Yes or No).
// The list runs in the order of the sample file; logRow is the setting's row in the logged table,
// which groups the map switches first. The meaning is the sample file's comment, in one line.
#define QUALMIRA_SETTINGS(NUMBER, SWITCH)                                                                     \
    NUMBER("MAX_DEVIATION", maxDeviation, 4.0, 5, "Maximum Deviation",                                        \
           "Z-score (distance from the voxel's mean in standard deviations) above which a value counts as an " \
           "outlier; also the lower threshold of the outlier map.")                                           \
    NUMBER("SPIKE_DEFINITION", spikeDefinition, 3.0, 6, "Spike Definition",                                   \
           "Spike test: an outlier is also a spike when its z-score differs by more than this from the mean "  \
           "z-score of its two neighbouring volumes (from the one neighbour at either end).")                 \
    SWITCH("DELETE_PRESENT_VMPS", deletePresentMaps, Yes, 0, "Delete Present VMPS",                           \
           "Remove the maps the anatomy already has before the new maps are added.")                          \
    SWITCH("ADD_VTC_NAME_TO_VMP_NAMES", addVtcNameToMapNames, Yes, 1, "Add VTC Name to VMP Names",            \
           "Name each map after its kind and the VTC's file name, e.g. \"TSNR of run1.vtc\".")                \
    SWITCH("CREATE_TSNR_MAP", createTsnrMap, Yes, 2, "Create TSNR Map",                                       \
           "Temporal signal-to-noise map: each voxel's mean divided by its standard deviation.")              \
    SWITCH("CREATE_OUTLIER_MAP", createOutlierMap, Yes, 4, "Create Outlier Map",                              \
           "Outlier map: each voxel's z-score of largest magnitude over time, with its sign.")                \
    SWITCH("CREATE_LAGGED_AUTOCORR_MAP", createAutocorrMap, No, 3, "Create Lagged Autocorrelation Map",       \
           "Autocorrelation map: the sum of each voxel's lag-1 and lag-2 autocorrelations.")                  \
    SWITCH("WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB", outliersToLog, No, 7, "Write temporal outliers to Logtab",    \
           "List the outlier and spike counts of every volume in the log.")                                   \
    /* CVS, not CSV: files in use spell it this way. */                                                       \
    SWITCH("WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", outliersToCsv, Yes, 8, "Write temporal outliers to CSV file", \
           "Write the outlier and spike counts of every volume to a CSV file beside the VTC (the key is "      \
           "spelled CVSFILE).")
