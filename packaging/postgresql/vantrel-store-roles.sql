-- The two roles an office store needs. Run once, after `vantrel store init`, as the store's owner
-- (the role that ran init):
--     psql -d vantrel -f vantrel-store-roles.sql
-- Then give each person a login of their own in one of the roles, with a password kept in their
-- password file (~/.pgpass), never on a command line:
--     CREATE ROLE anna LOGIN IN ROLE vantrel_technician;   \password anna
--     CREATE ROLE office_desk LOGIN IN ROLE vantrel_office;
--
-- vantrel_technician: pushes sessions (the push functions run with the owner's rights, so a
-- longer download can replace a shorter copy) and reads the sessions it pushed itself, and their
-- entries through vantrel.own_revolution_entries; it can neither delete nor change anything.
-- vantrel_office: reads everything (reports), writes nothing.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vantrel_technician') THEN
        CREATE ROLE vantrel_technician NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vantrel_office') THEN
        CREATE ROLE vantrel_office NOLOGIN;
    END IF;
END
$$;

GRANT USAGE ON SCHEMA vantrel TO vantrel_technician, vantrel_office;
GRANT SELECT ON vantrel.schema_info, vantrel.loggers TO vantrel_technician, vantrel_office;

-- Technicians: the push path, and their own sessions.
GRANT EXECUTE ON FUNCTION vantrel.ensure_month_partitions(bigint[]) TO vantrel_technician;
GRANT EXECUTE ON FUNCTION vantrel.begin_push(text, text, text, text, text, integer, bigint, bigint, bigint,
                                             bigint, bytea, jsonb, text) TO vantrel_technician;
GRANT INSERT ON vantrel.revolution_entries TO vantrel_technician;
GRANT SELECT ON vantrel.sessions TO vantrel_technician;

ALTER TABLE vantrel.sessions ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_sessions ON vantrel.sessions;
CREATE POLICY own_sessions ON vantrel.sessions FOR SELECT TO vantrel_technician
    USING (uploaded_by = session_user);
DROP POLICY IF EXISTS all_sessions ON vantrel.sessions;
CREATE POLICY all_sessions ON vantrel.sessions FOR SELECT TO vantrel_office USING (true);

-- The entries of one's own sessions (the view reads with its owner's rights and filters itself).
CREATE OR REPLACE VIEW vantrel.own_revolution_entries WITH (security_barrier) AS
    SELECT e.logger_id, e.session_id, e.at_ns, e.count
    FROM vantrel.revolution_entries e
    JOIN vantrel.sessions s ON s.id = e.session_id AND s.logger_id = e.logger_id
        AND e.at_ns BETWEEN s.start_ns AND s.end_ns
    WHERE s.uploaded_by = session_user;
GRANT SELECT ON vantrel.own_revolution_entries TO vantrel_technician;

-- The office: everything, to read.
GRANT SELECT ON ALL TABLES IN SCHEMA vantrel TO vantrel_office;
GRANT EXECUTE ON FUNCTION vantrel.ns(timestamptz), vantrel.time(bigint) TO vantrel_technician, vantrel_office;
