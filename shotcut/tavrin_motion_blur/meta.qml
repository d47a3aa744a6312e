// How Shotcut lists the Tavrin Motion Blur filter (MLT's frei0r.tavrin_motion_blur)
// and which of its parameters it animates: only "Amount of Blur", MLT property
// '0', which the filter takes from 0 to 1 (a tenth of the amount).
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr('Tavrin Motion Blur')
    keywords: qsTr('blur motion optical flow speed smear', 'search keywords for the Tavrin Motion Blur video filter') + ' tavrin'
    objectName: 'tavrin_motion_blur'
    mlt_service: 'frei0r.tavrin_motion_blur'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0']
        parameters: [
            Parameter {
                name: qsTr('Amount of Blur')
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
