<?php
// The demo invoicing service: reads the form post as the real service does ($_POST, PHP's
// own form decoder), decodes the document strictly (a malformed document is an error, never
// a half-read one) and answers one result per ticket. The codes it refuses come from the
// launcher (FENQUIL_DEMO_REFUSE, codes separated by blanks).

function say(string $line): void {
    // One line per ticket on standard output, for whoever watches the service.
    file_put_contents('php://stdout', date('H:i:s') . ' ' . $line . "\n");
}

// The answer travels in Windows-1252 too, the code page in which the program reads it.
function answer(int $status, $body): void {
    http_response_code($status);
    header('Content-Type: application/json; charset=windows-1252');
    $text = json_encode($body, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    echo iconv('UTF-8', 'Windows-1252//TRANSLIT', $text);
}

if ($_SERVER['REQUEST_METHOD'] !== 'POST' || !isset($_POST['data'])) {
    say('solicitud sin campo data: ' . $_SERVER['REQUEST_METHOD'] . ' ' . $_SERVER['REQUEST_URI']);
    answer(400, ['error' => 'se esperaba un POST con el campo data']);
    return;
}

// The program posts its document in the Windows-1252 code page, as it always has.
$text = iconv('Windows-1252', 'UTF-8', $_POST['data']);
try {
    if ($text === false) {
        throw new JsonException('el campo data no es texto Windows-1252');
    }
    $document = json_decode($text, true, 512, JSON_THROW_ON_ERROR);
    if (!is_array($document) || !isset($document['Tickets']) || !is_array($document['Tickets'])) {
        throw new JsonException('el documento no tiene la lista Tickets');
    }
} catch (JsonException $error) {
    say('documento rechazado: ' . $error->getMessage());
    answer(400, ['error' => $error->getMessage()]);
    return;
}

$refused = preg_split('/\s+/', trim(getenv('FENQUIL_DEMO_REFUSE') ?: ''), -1, PREG_SPLIT_NO_EMPTY);
$results = [];
foreach ($document['Tickets'] as $ticket) {
    $folio = (string)($ticket['folio'] ?? '');
    $codigo = (string)($ticket['codigo'] ?? '');
    $names = array_map(fn($item) => (string)($item['nombre'] ?? ''), $ticket['articulos'] ?? []);
    $exito = in_array($codigo, $refused, true) ? 0 : 1;
    $mensaje = $exito ? 'Ticket recibido' : 'Ticket rechazado por el servicio de demostración';
    say(($exito ? 'aceptado ' : 'rechazado ') . "folio:$folio codigo:$codigo total:" .
        ($ticket['total'] ?? '') . ' articulos: ' . implode(' | ', $names));
    $results[] = ['exito' => $exito, 'folio' => $folio, 'codigo' => $codigo, 'mensaje' => $mensaje];
}
answer(200, $results);
