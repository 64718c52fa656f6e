// The Win32 build reads no NIfTI: the tests hand its test host the plain form instead.
#include "nifti/vtc_volume.h"
#include "nifti/vtc_loader.h"

bool loadNiftiVtc(const std::string& path, VtcVolume&, std::string& error, void (*)(double), const VtcLoadOptions&,
                  VtcLoadReport*) {
    error = path + ": this build reads no NIfTI files; give the VTC in the plain form (--plain FILE)";
    return false;
}
