import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Extras 2.15

// The sensor as a box of its case's proportions with a marked top face, turned by `rotation`.
Entity {
    id: model

    property quaternion rotation: Qt.quaternion(1, 0, 0, 0)

    Transform {
        id: turn
        rotation: model.rotation
    }
    components: [turn]

    Entity {
        CuboidMesh { id: body; xExtent: 4; yExtent: 1.2; zExtent: 2.6 }
        PhongMaterial { id: caseMaterial; diffuse: "#37474F"; ambient: "#263238" }
        components: [body, caseMaterial]
    }
    // The top face's label: shows which way is up.
    Entity {
        CuboidMesh { id: label; xExtent: 2.4; yExtent: 0.1; zExtent: 1.6 }
        PhongMaterial { id: labelMaterial; diffuse: "#FFA000"; ambient: "#FF8F00" }
        Transform { id: onTop; translation: Qt.vector3d(0, 0.62, 0) }
        components: [label, labelMaterial, onTop]
    }
    // The x axis: the sensor's connector end.
    Entity {
        CuboidMesh { id: plug; xExtent: 0.3; yExtent: 0.6; zExtent: 1.0 }
        PhongMaterial { id: plugMaterial; diffuse: "#B0BEC5" }
        Transform { id: atEnd; translation: Qt.vector3d(2.1, 0, 0) }
        components: [plug, plugMaterial, atEnd]
    }
}
