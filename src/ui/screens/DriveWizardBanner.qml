// A banner of the drive wizard described by a map (tone, title, detail, actionTitle); hidden
// without one.
import QtQuick
import Vandrel.Design

VandrelBanner {
    property var spec: null

    visible: !!spec
    tone: spec ? spec.tone : VandrelTone.Info
    title: spec ? spec.title : ""
    detail: spec ? spec.detail : ""
    actionTitle: spec ? spec.actionTitle : ""
}
