// The panel of the link Tavrin Motion Blur in Shotcut: "Amount of Blur" from 0
// to 10 (with keyframes), "High Quality" and the look. The link takes them as
// they are shown, in its MLT properties 'amount', 'high_quality' (0 or 1) and
// 'look' (classic or refined).
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: panel

    readonly property string amountProperty: 'amount'
    readonly property string qualityProperty: 'high_quality'
    readonly property string lookProperty: 'look'
    readonly property real defaultAmount: 1
    readonly property bool defaultHighQuality: true
    readonly property string defaultLook: 'classic'

    function propertyValueOf(amount) {
        return amount;
    }

    // The look's entry in the list; the default look for a name it does not hold.
    function lookIndexOf(name) {
        for (var i = 0; i < lookItems.count; ++i) {
            if (lookItems.get(i).value === name)
                return i;
        }
        return lookIndexOf(defaultLook);
    }

    function setControls() {
        blockUpdate = true;
        amountSlider.value = filter.getDouble(amountProperty, getPosition());
        amountKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(amountProperty) > 0;
        qualityCheckBox.checked = filter.getDouble(qualityProperty) >= 0.5;
        lookCombo.currentIndex = lookIndexOf(filter.get(lookProperty));
        blockUpdate = false;
        amountSlider.enabled = isSimpleKeyframesActive();
    }

    function updateSimpleKeyframes() {
        updateFilter(amountProperty, propertyValueOf(amountSlider.value), amountKeyframesButton, null);
    }

    function setHighQuality(on) {
        filter.set(qualityProperty, on ? 1 : 0);
    }

    keyframableParameters: [amountProperty]
    startValues: [0]
    middleValues: [propertyValueOf(defaultAmount)]
    endValues: [0]
    width: 350
    height: 130
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(amountProperty, propertyValueOf(defaultAmount));
            setHighQuality(defaultHighQuality);
            filter.set(lookProperty, defaultLook);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [amountProperty, qualityProperty, lookProperty]
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Amount of Blur')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: amountSlider

            objectName: 'amountSlider'
            minimumValue: 0
            maximumValue: 10
            stepSize: 0.1
            decimals: 2
            onValueChanged: updateFilter(amountProperty, propertyValueOf(value), amountKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            objectName: 'amountUndo'
            onClicked: amountSlider.value = defaultAmount
        }

        Shotcut.KeyframesButton {
            id: amountKeyframesButton

            onToggled: {
                amountSlider.enabled = true;
                toggleKeyframes(checked, amountProperty, propertyValueOf(amountSlider.value));
            }
        }

        Label {
        }

        CheckBox {
            id: qualityCheckBox

            objectName: 'qualityCheckBox'
            text: qsTr('High Quality')
            onClicked: setHighQuality(checked)
        }

        Shotcut.UndoButton {
            objectName: 'qualityUndo'
            Layout.columnSpan: 2
            onClicked: {
                qualityCheckBox.checked = defaultHighQuality;
                setHighQuality(defaultHighQuality);
            }
        }

        Label {
            text: qsTr('Look')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: lookCombo

            objectName: 'lookCombo'
            textRole: 'text'
            onActivated: filter.set(lookProperty, lookItems.get(currentIndex).value)

            model: ListModel {
                id: lookItems

                ListElement {
                    text: qsTr('Classic')
                    value: 'classic'
                }

                ListElement {
                    text: qsTr('Refined')
                    value: 'refined'
                }
            }
        }

        Shotcut.UndoButton {
            objectName: 'lookUndo'
            Layout.columnSpan: 2
            onClicked: {
                lookCombo.currentIndex = lookIndexOf(defaultLook);
                filter.set(lookProperty, defaultLook);
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
