#pragma once

#include <vector>

#include "dialog/FilterDialog.h"

// One control of a film dialog's layout table.
struct ControlSpec {
    enum Kind { IntSlider, DoubleSlider, Check, Color, List, Mixer, Seed } kind;
    const char* key;
    const char* label;
    const char* tip;
    double minimum;  // sliders: the layout's range; a key framework/SliderRanges knows takes the range there
    double maximum;
    std::vector<std::pair<const char*, const char*>> entries;  // list boxes: code and text, in display order
};

// A titled group of controls on a tab page; a group without a title puts its controls directly on the page.
struct GroupSpec {
    const char* title;
    std::vector<ControlSpec> controls;
};

// What the two film dialogs share: building tabs from layout tables and the enable rules of their common
// parameters. Texts are translated in the context of the concrete dialog's class.
class FilmDialog : public FilterDialog {
    Q_OBJECT
public:
    using FilterDialog::FilterDialog;

    // The layouts as tables, tab by tab: the tabs both dialogs share.
    static const std::vector<GroupSpec>& FocusTab();
    static std::vector<GroupSpec> GrainTab(bool colorVariation);
    static const std::vector<GroupSpec>& AgeTab();

protected:
    QString Tr(const char* text) const;
    ParameterControl* Make(const ControlSpec& spec);
    void AddGroups(QWidget* page, const std::vector<GroupSpec>& groups);
    // The Tone tab: the curve control, which shows the unfiltered preview while a point is picked.
    class ToneCurveControl* AddToneTab();
    void Enable(std::initializer_list<const char*> keys, bool on);
    // The rules of the parameters both filters have; `grainKeys` follow the grain strength.
    void SharedRules(int key, const QVariant& value, std::initializer_list<const char*> grainKeys);
    // A control that held the focus may just have been disabled.
    void KeepFocus();
};

// The Black and White filter's dialog: tabs Color, Tone, Focus, Grain, IR and Age.
class BlackAndWhiteDialog : public FilmDialog {
    Q_OBJECT
public:
    using FilmDialog::FilmDialog;
    static const std::vector<GroupSpec>& ColorTab();
    static const std::vector<GroupSpec>& IrTab();
    void InitParameterControls() override;
    void UpdateUIState(int key, QVariant value) override;
};

// The Color Film filter's dialog: tabs Color, Tone, Strips (when the preference shows it), Focus, Grain and Age.
class ColorFilmDialog : public FilmDialog {
    Q_OBJECT
public:
    using FilmDialog::FilmDialog;
    static const std::vector<GroupSpec>& ColorTab();
    void InitParameterControls() override;
    void UpdateUIState(int key, QVariant value) override;
};
