// The video track's transfer figures in a fixed 250 × 34 frame: download from the cloud
// ("Dropbox ↓", accent) over durable writing to the disk ("HDD →", success), each now and
// as the 30-second average, from the header presenter's texts.
import QtQuick
import Vandrel.Design
import Vandrel.Sections

Column {
    id: root

    required property GlobalHeaderPresenter presenter

    width: 250
    height: 34
    spacing: 2
    Accessible.role: Accessible.Grouping
    Accessible.name: "Передача данных"

    HeaderPerformanceMetric {
        objectName: "networkMetric"
        height: 16
        title: "Dropbox ↓"
        current: root.presenter.networkNow
        average: root.presenter.networkAverage
        accessibleName: root.presenter.networkAccessibleName
        color: VandrelTheme.accent
    }

    HeaderPerformanceMetric {
        objectName: "diskMetric"
        height: 16
        title: "HDD →"
        current: root.presenter.diskNow
        average: root.presenter.diskAverage
        accessibleName: root.presenter.diskAccessibleName
        color: VandrelTheme.success
    }
}
