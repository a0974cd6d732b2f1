#pragma once

#include <QString>

#include "effects/curves/ToneCurve.h"
#include "framework/Filter.h"

// The common base of the two film filters: the parameters both share, their types and defaults, the previous
// version's settings folder, and the sizes derived from the shared parameters.
class SilvaneFilter : public Filter {
public:
    ~SilvaneFilter() override = default;

    // The shared keys in order, then the framework keys.
    void RegisterParameterTypes() override;
    // The framework defaults, 'NLnl' false, 'Intn' 100, then the shared defaults; clears nothing.
    void InitializeParameters(FilterParameters& p) override;
    QString GetPreviousUserSettingPath() override;
    // Reads an older setting document, then turns the stored film-format and colour-system indices into codes.
    bool UpdateSetting(const QString& settingXml, FilterParametersMap& out, QString& report) override;

    // Grain cell size in pixels of a render at `scale`, at least 1; strengthFactor scales the grain's strength
    // when the cell would be smaller than a pixel.
    static float GrainSize(const FilterParameters& p, double scale, float& strengthFactor);
    // Sigma of the focus step's blur in document pixels; 0 when there is no blur. The blur and grain-size values
    // count at most at their sliders' ends.
    static float BlurSigma(const FilterParameters& p);
    // The curve of the four curve parameters.
    static ToneCurve GetToneCurve(const FilterParameters& p);

    // The same sizes for a given document rectangle (the functions above ask the live filter's host).
    static float GrainSize(const FilterParameters& p, double scale, float& strengthFactor, const IntRect& document);
    static float BlurSigma(const FilterParameters& p, const IntRect& document);
};

// Film-format codes of 'CGff'.
namespace FilmFormat {
constexpr int F135 = KvKey("fiF1");
constexpr int F120 = KvKey("fiF2");
constexpr int F4x5 = KvKey("fiF3");
}  // namespace FilmFormat
