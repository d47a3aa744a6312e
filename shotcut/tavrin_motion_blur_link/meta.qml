// How Shotcut lists the MLT link tavrin_motion_blur, which reads each frame's
// neighbours from the clip itself (every frame blurred, also after a seek and
// in a parallel export), and which of its parameters it animates: "Amount of
// Blur", MLT property 'amount', 0 to 10. Shotcut offers links on video-file
// clips only.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Link
    isAudio: false
    name: qsTr('Tavrin Motion Blur (every frame)')
    keywords: qsTr('blur motion optical flow speed smear', 'search keywords for the Tavrin Motion Blur video filter') + ' tavrin'
    objectName: 'tavrin_motion_blur_link'
    mlt_service: 'tavrin_motion_blur'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['amount']
        parameters: [
            Parameter {
                name: qsTr('Amount of Blur')
                property: 'amount'
                isCurve: true
                minimum: 0
                maximum: 10
            }
        ]
    }
}
